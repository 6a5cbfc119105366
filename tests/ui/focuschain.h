#pragma once

#include <QWidget>

#include <algorithm>
#include <vector>

namespace tavren::test {

// The given widgets in the order Tab visits them, starting from the first: one turn round its
// window's focus chain, keeping only the widgets asked about. Equal to `widgets` when Tab
// follows the order they are listed in.
inline std::vector<QWidget*> tabOrderOf(const std::vector<QWidget*>& widgets) {
    std::vector<QWidget*> visited;
    if (widgets.empty())
        return visited;
    QWidget* walker = widgets.front();
    for (int step = 0; step < 10000; ++step) {
        if (std::find(widgets.begin(), widgets.end(), walker) != widgets.end() &&
            std::find(visited.begin(), visited.end(), walker) == visited.end())
            visited.push_back(walker);
        walker = walker->nextInFocusChain();
        if (walker == widgets.front())
            break;
    }
    return visited;
}

} // namespace tavren::test
