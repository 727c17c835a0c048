// A lookup box whose new choice redraws its form. A pick (or an emptied box, once left) fires `change` on
// the hidden input; with a redraw URL that change posts the whole form there, as a select with a redraw
// does, so what depends on the choice (the male lookup after the female) follows it.
#pragma once

#include "ui.hpp"

#include <string_view>

namespace ornaki::ui {

// `required`: the browser refuses to send the form while the box is empty.
Html lookup(const Lookup& lookup, std::string_view redrawUrl, bool required = false);

} // namespace ornaki::ui
