/*
 * Holds finished lines until those before them in the list are done, then passes them to the
 * output; the first failure is kept in error_ and stops later calls.
 */
#include "batch/orderedrecords.h"

namespace quorla {

OrderedRecords::OrderedRecords(std::size_t files, RecordsOutput* output)
    : output_(output), entries_(files) {}

void OrderedRecords::add(std::size_t index, QByteArray line) {
    entries_[index].line = std::move(line);
}

bool OrderedRecords::writeReady(bool all, const std::function<void()>& beforeWriting) {
    if (!error_.isEmpty())
        return false;
    bool wrote = false;
    for (std::size_t i = written_; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (!entry.line) {
            if (!all)
                break;
            continue;
        }
        if (!entry.written) {
            if (!wrote && beforeWriting)
                beforeWriting();
            wrote = true;
            QString why;
            if (!output_->write(*entry.line, &why)) {
                error_ = why;
                return false;
            }
            entry.written = true;
        }
        // Stays at the first gap: with only 0 and 2 done, `all` writes both but leaves written_ at
        // 1, so entry 2 needs its own flag against a second write.
        if (i == written_)
            ++written_;
    }
    return true;
}

} // namespace quorla
