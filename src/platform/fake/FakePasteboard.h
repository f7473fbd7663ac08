/*
 * Holds the last plain text set, in memory, and counts the writes, including those that repeat the
 * same text.
 */
#pragma once
#include "platform/Pasteboard.h"

namespace platform {

class FakePasteboard : public Pasteboard {
public:
    void setPlainText(const QString& text) override {
        text_ = text;
        ++writes;
    }
    QString plainText() const override { return text_; }
    int writes = 0;

private:
    QString text_;
};

} // namespace platform
