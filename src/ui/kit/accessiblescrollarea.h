#pragma once

namespace tavren {

// Replaces the stock accessible interface of plain scroll areas with one whose children are
// bounds-checked. The stock one lists only the scroll bars that are visible and indexes that list
// unchecked, so a screen reader that counted the children of a page just before the page was
// hidden (a sidebar entry pressed through its action) crashes the application with its next
// query. Safe to call more than once; needs the application object.
void installAccessibleScrollAreas();

} // namespace tavren
