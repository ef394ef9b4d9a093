#include "shell/windowplacement.h"

#include <optional>

namespace quorla {

namespace {

// Positions farther out than this (pixels) are no screen layout but a broken file.
constexpr long long kMaxPosition = 1'000'000;

std::optional<int> wholeNumber(const Prefs::Json& n, long long low, long long high) {
    if (!n.is_number_integer() || n.get<long long>() < low || n.get<long long>() > high)
        return std::nullopt;
    return n.get<int>();
}

} // namespace

QRect windowPlacement(const Prefs::Json& stored, const QList<QRect>& screens) {
    const Prefs::Json fallback = Prefs::defaultValue(Pref::MainPos);
    const QRect standard(fallback[0].get<int>(), fallback[1].get<int>(), fallback[2].get<int>(),
                         fallback[3].get<int>());
    if (!stored.is_array() || stored.size() != 4)
        return standard;
    const std::optional<int> x = wholeNumber(stored[0], -kMaxPosition, kMaxPosition);
    const std::optional<int> y = wholeNumber(stored[1], -kMaxPosition, kMaxPosition);
    if (!x || !y || !stored[2].is_number_integer() || !stored[3].is_number_integer())
        return standard;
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
    place.moveTopLeft(screens.first().topLeft() + standard.topLeft());
    return place;
}

} // namespace quorla
