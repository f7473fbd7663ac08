#pragma once
class QAbstractScrollArea;

namespace kit {

// Gives the area's scroll bars the overlay form: they lie over the content instead of
// taking a column of its width, and show only while the content moves or under the
// pointer. A view a few points taller than its area keeps its full width and looks at
// rest as it does when it fits.
void useOverlayScrollBars(QAbstractScrollArea* area);

} // namespace kit
