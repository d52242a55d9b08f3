#pragma once

#include <functional>
#include <vector>

#include "SimpleRoot/MoreMenuBuilder.h"

class QMenu;
class QWidget;

// The More menu as a native menu: labels disabled, items with their symbols, each item
// running `choose` with its entry once per choice. Built for one opening; it deletes itself
// when it closes.
class NativeMoreMenu final
{
public:
    using Choose = std::function<void(const MoreMenuEntry &)>;

    static QMenu *build(const std::vector<MoreMenuEntry> &entries, const Choose &choose, QWidget *parent);
};
