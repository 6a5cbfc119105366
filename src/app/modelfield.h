#pragma once

#include <utility>

namespace tavren {

// Publishes a field of an area model: assigns and emits the field's change signal, but only
// when the value really changed, so views never redraw for an equal value.
template <typename Model, typename T, typename U>
void publishField(Model& model, T& field, U&& value, void (Model::*changed)()) {
    if (field == value)
        return;
    field = std::forward<U>(value);
    emit(model.*changed)();
}

} // namespace tavren
