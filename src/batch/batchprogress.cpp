/*
 * Keeps the counts of a batch and the files now running, and renders them as one terminal line.
 * started, advanced and finished update the state under a file's list position; line only reads
 * it, so it can be called at any moment. Because the running files sit in an ordered map, the one
 * shown is the earliest in the list, not the latest begun.
 */
#include "batch/batchprogress.h"

#include <algorithm>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quorla {

void BatchProgress::started(std::size_t index, const QString& path) {
    running_[index] = {QFileInfo(path).fileName(), -1};
}

void BatchProgress::advanced(std::size_t index, int percent) {
    // A report for a file that is not running, for instance one already finished, is ignored and
    // does not bring it back.
    const auto it = running_.find(index);
    if (it != running_.end())
        it->second.percent = std::clamp(percent, 0, 100);
}

void BatchProgress::finished(std::size_t index, Outcome outcome) {
    running_.erase(index);
    ++done_;
    if (outcome == Outcome::Unmeasured)
        ++unmeasured_;
    else if (outcome == Outcome::FailedStandard)
        ++failedStandard_;
}

QString BatchProgress::line(int columns) const {
    QString counts = QStringLiteral("quorla: %1 of %2 done").arg(done_).arg(files_);
    if (unmeasured_ > 0)
        counts += QStringLiteral(", %1 not measurable").arg(unmeasured_);
    if (failedStandard_ > 0)
        counts += QStringLiteral(", %1 failed the standard").arg(failedStandard_);
    // Never below 1, even for a width of 0 or less.
    const int width = std::max(1, columns - 1);
    if (running_.empty())
        return counts.left(width);

    // The first file running, then how many more run beside it. What does not fit gives way:
    // the others' count first, then the file's name from its middle; the rest is cut.
    const Running& first = running_.begin()->second;
    const QString percent =
        first.percent >= 0 ? QStringLiteral(" %1%").arg(first.percent) : QString();
    const QString more =
        running_.size() > 1 ? QStringLiteral(" and %1 more").arg(running_.size() - 1) : QString();
    const QString start = counts + QStringLiteral("; ");
    QString name = first.name;
    if (start.size() + name.size() + percent.size() + more.size() <= width)
        return start + name + percent + more;
    // With 50 columns, "quorla: 3 of 12 done; " takes 22 characters and " 45%" takes 4, leaving 49
    // - 26 = 23 for the name. A longer name keeps 20 characters, ten from each end around the
    // dots, so its suffix stays visible.
    const int room = width - int(start.size() + percent.size());
    if (name.size() > room) {
        if (room < 8) {
            name = QStringLiteral("...");
        } else {
            const int keep = room - 3;
            name = name.left(keep - keep / 2) + QStringLiteral("...") + name.right(keep / 2);
        }
    }
    return (start + name + percent).left(width);
}

QString eraseTerminalLine() {
    return QStringLiteral("\r\x1b[K");
}

int terminalColumns(int fd) {
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    // Fails when the descriptor is not a terminal, and some terminals report 0 columns; both fall
    // through to 80.
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

} // namespace quorla
