#pragma once
#include <QString>

// Removes every tag block from a user message: an opening tag "<name ...>" up to the
// first closing tag "</name>" after it, as the regular expression
//     <([a-zA-Z][\w-]*)[^>]*>[\s\S]*?</\1>
// (Unicode word characters, replace-all) removes them, in one pass that pairs the tags.
// The expression itself needs time growing with the square of the text on a prompt of
// unclosed tags; a log of many of those would stall the thread list.
QString removeTagBlocks(const QString& text);
