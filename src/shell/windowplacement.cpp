/*
 * Works out window rectangles by plain geometry: one function turns a stored JSON value into a
 * window's opening place, the other finds room for a window next to another. Both take the screens
 * from the caller and keep no state. A place that touches no screen is moved but keeps its size.
 */
#include "shell/windowplacement.h"

#include <algorithm>
#include <optional>

namespace quorla {

namespace {

// Positions farther out than this (pixels) are no screen layout but a broken file.
constexpr long long kMaxPosition = 1'000'000;

// The range is tested as long long before narrowing, so the bounds passed in must themselves fit
// an int.
std::optional<int> wholeNumber(const Prefs::Json& n, long long low, long long high) {
    if (!n.is_number_integer() || n.get<long long>() < low || n.get<long long>() > high)
        return std::nullopt;
    return n.get<int>();
}

} // namespace

QRect windowPlacement(const Prefs::Json& stored, const QList<QRect>& screens,
                      const std::optional<QRect>& fallback) {
    const Prefs::Json main = Prefs::defaultValue(Pref::MainPos);
    const QRect standard = fallback.value_or(
        QRect(main[0].get<int>(), main[1].get<int>(), main[2].get<int>(), main[3].get<int>()));
    if (!stored.is_array() || stored.size() != 4)
        return standard;
    const std::optional<int> x = wholeNumber(stored[0], -kMaxPosition, kMaxPosition);
    const std::optional<int> y = wholeNumber(stored[1], -kMaxPosition, kMaxPosition);
    if (!x || !y || !stored[2].is_number_integer() || !stored[3].is_number_integer())
        return standard;
    // A size out of range costs only the size: [100, 50, 0, 600] keeps position 100, 50 and takes
    // both default sides.
    const std::optional<int> width = wholeNumber(stored[2], 1, kMaxWindowSide);
    const std::optional<int> height = wholeNumber(stored[3], 1, kMaxWindowSide);
    QRect place(*x, *y, standard.width(), standard.height());
    if (width && height)
        place.setSize(QSize(*width, *height));

    if (screens.isEmpty())
        return place;
    for (const QRect& screen : screens)
        if (screen.intersects(place))
            return place;
    // A fallback is already in screen coordinates; the default is an offset, so 40, 30 on a first
    // screen at 1920, 0 gives 1960, 30.
    if (fallback)
        place.moveTopLeft(fallback->topLeft());
    else
        place.moveTopLeft(screens.first().topLeft() + standard.topLeft());
    return place;
}

QRect besidePlace(const QRect& beside, const QSize& size, const QList<QRect>& screens, int gap) {
    // QRect::right() is the last column inside, hence the + 1: a frame 200 wide at x 100 has
    // right() 299, and a gap of 10 gives 310.
    const QRect right(QPoint(beside.right() + 1 + gap, beside.top()), size);
    const QRect candidates[] = {
        right,
        QRect(QPoint(beside.left() - gap - size.width(), beside.top()), size),
        QRect(QPoint(beside.left(), beside.bottom() + 1 + gap), size),
        QRect(QPoint(beside.left(), beside.top() - gap - size.height()), size),
    };
    for (const QRect& place : candidates)
        for (const QRect& screen : screens)
            if (screen.contains(place))
                return place;
    // The screen the frame is on (most of it), else the first.
    QRect screen = screens.isEmpty() ? QRect(QPoint(0, 0), size) : screens.first();
    // Starting at -1 lets a screen without overlap be chosen; a tie keeps the earlier one.
    int shared = -1;
    for (const QRect& s : screens) {
        const QRect common = s.intersected(beside);
        const int area = common.isEmpty() ? 0 : common.width() * common.height();
        if (area > shared) {
            shared = area;
            screen = s;
        }
    }
    // The corner farthest from the frame's centre.
    const QPoint centre = beside.center();
    const int x =
        centre.x() < screen.center().x() ? screen.right() + 1 - size.width() : screen.left();
    const int y =
        centre.y() < screen.center().y() ? screen.bottom() + 1 - size.height() : screen.top();
    // The max keeps the top-left corner of a window larger than the screen on that screen.
    return QRect(QPoint(std::max(x, screen.left()), std::max(y, screen.top())), size);
}

} // namespace quorla
