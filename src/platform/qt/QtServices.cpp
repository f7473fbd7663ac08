#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleOptionMenuItem>
#include <QSystemTrayIcon>
#include <QWindow>
#include <csignal>
#include <unistd.h>

namespace platform {

// ---- Pasteboard

void QtPasteboard::setPlainText(const QString& text) {
    if (auto* cb = QGuiApplication::clipboard())
        cb->setText(text, QClipboard::Clipboard);
}

QString QtPasteboard::plainText() const {
    if (auto* cb = QGuiApplication::clipboard())
        return cb->text(QClipboard::Clipboard);
    return {};
}

// ---- Dialogs

int QtDialogs::alert(const QString& title, const QString& text, const QStringList& buttons) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(text);
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i)
        made.append(box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (buttons.isEmpty())
        made.append(box.addButton(QMessageBox::Ok));
    box.exec();
    const int index = int(made.indexOf(box.clickedButton()));
    return index < 0 ? int(made.size()) - 1 : index;
}

void QtDialogs::notice(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Above the floating panels, and not tied to any window of ours.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
    box->activateWindow();
}

void QtDialogs::chooseFolder(const QString& message, const QString& startIn, const QString& prompt,
                             std::function<void(std::optional<QString>)> done) {
    // Above the floating panels, which no window manager stacks, so neither may it.
    auto* dialog = new QFileDialog(nullptr, message, startIn);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        dialog->move(screen->availableGeometry().center() -
                     QPoint(dialog->width() / 2, dialog->height() / 2));
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer)
            return;
        auto call = std::move(*answer);
        *answer = nullptr;
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
            call(std::nullopt);
        else
            call(files.first());
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// ---- Screens

QtScreens::QtScreens() : context_(std::make_unique<QObject>()) {
    auto notify = [this] {
        for (auto& h : handlers_)
            h();
    };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), notify);
        QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(), notify);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, context_.get(), notify);
    }
}

QtScreens::~QtScreens() = default;

namespace {

// A display number that stays the same for the same output across runs and screen
// changes (settings are keyed by it): FNV-1a of the output's name, never 0.
quint32 stableDisplayID(const QScreen* s) {
    quint32 h = 2166136261u;
    for (char c : s->name().toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h == 0 ? 1 : h;
}

Display describeScreen(const QScreen* s) {
    Display d;
    d.id = stableDisplayID(s);
    d.frame = QRectF(s->geometry());
    d.visibleFrame = QRectF(s->availableGeometry());
    d.scale = s->devicePixelRatio();
    return d;
}

} // namespace

QList<Display> QtScreens::displays() const {
    QList<Display> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    for (QScreen* s : screens) {
        if (s == primary)
            out.prepend(describeScreen(s));
        else
            out.append(describeScreen(s));
    }
    return out;
}

std::optional<Display> QtScreens::mainDisplay() const {
    if (QWindow* focus = QGuiApplication::focusWindow()) {
        if (QScreen* s = focus->screen())
            return describeScreen(s);
    }
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return describeScreen(primary);
    return std::nullopt;
}

QPointF QtScreens::pointer() const {
    return QPointF(QCursor::pos());
}

void QtScreens::onChange(std::function<void()> handler) {
    handlers_.push_back(std::move(handler));
}

// ---- Status item

QtStatusItem::QtStatusItem() = default;
QtStatusItem::~QtStatusItem() = default;

void QtStatusItem::create(const QImage& glyph) {
    glyph_ = glyph;
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(
            tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
                if (!handler_)
                    return;
                const bool control = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
                if (r == QSystemTrayIcon::Context)
                    handler_(Click::right, control);
                else if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                    handler_(Click::left, control);
            });
    }
    refresh();
    tray_->show();
}

void QtStatusItem::setTitle(const QString& title) {
    title_ = title;
    refresh();
}

void QtStatusItem::setHighlighted(bool on) {
    highlighted_ = on;
    refresh();
}

void QtStatusItem::onClick(std::function<void(Click, bool)> handler) {
    handler_ = std::move(handler);
}

QRect QtStatusItem::screenRect() const {
    if (!tray_)
        return QRect();
    const QRect rect = tray_->geometry();
    if (!locator_ || rect.isEmpty())
        return rect;
    // The icon's own window (Qt's private tray widget) of the same size.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->size() == rect.size() && w->internalWinId())
            if (const std::optional<QPoint> at = locator_(quintptr(w->internalWinId())))
                return QRect(*at, rect.size());
    return rect;
}

namespace {

// Menu rows carry their detail where shortcuts go, after a tab: drawn at the row's right
// in the secondary colour, the row itself drawn, highlighted and clicked like any other.
class DetailMenuStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const qsizetype tab = item ? item->text.indexOf(QLatin1Char('\t')) : -1;
        if (element != CE_MenuItem || tab < 0 || !item->text.contains(detailMark)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem plain(*item);
        const QString detail = item->text.mid(tab + 1).remove(detailMark);
        plain.text = item->text.left(tab);
        QProxyStyle::drawControl(element, &plain, painter, widget);
        // The detail right-aligned where a shortcut would be, in the secondary colour.
        const bool selected = item->state & State_Selected && item->state & State_Enabled;
        QColor colour =
            item->palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
        colour.setAlphaF(selected ? 0.75 : 0.5);
        const int margin = pixelMetric(PM_MenuHMargin, option, widget) + 14;
        const QRect area = item->rect.adjusted(margin, 0, -margin, 0);
        painter->save();
        painter->setFont(item->font);
        painter->setPen(colour);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, detail);
        painter->restore();
    }

    // Marks the text after the tab as a detail (a key equivalent is drawn as usual).
    static inline const QString detailMark = QStringLiteral("\u200b");
};

} // namespace

QString detailRowText(const MenuEntry& entry) {
    if (entry.detail.isEmpty())
        return entry.title;
    return entry.title + QLatin1Char('\t') + DetailMenuStyle::detailMark + entry.detail;
}

QMenu* QtStatusItem::lastMenu() const {
    return lastMenu_;
}

void QtStatusItem::showMenu(const QList<MenuEntry>& entries, std::function<void(int)> chosen) {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* style = new DetailMenuStyle(QApplication::style()->name());
    style->setParent(menu);
    menu->setStyle(style);
    auto picked = std::make_shared<std::function<void(int)>>(std::move(chosen));
    for (int i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (e.separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = new QAction(detailRowText(e), menu);
        action->setEnabled(e.enabled);
        if (!e.keyEquivalent.isEmpty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + e.keyEquivalent.toUpper()));
        QObject::connect(action, &QAction::triggered, menu, [picked, i] {
            if (*picked)
                (*picked)(i);
        });
        menu->addAction(action);
    }
    lastMenu_ = menu;
    const QRect at = screenRect();
    menu->popup(at.isEmpty() ? QCursor::pos() : at.bottomLeft());
}

QImage trayIcon(const QImage& glyph, const QString& title, bool highlighted) {
    QImage img = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return img;
    // Drawn in the image's own pixels; the ratio is put back for the tray.
    const qreal ratio = img.devicePixelRatio();
    img.setDevicePixelRatio(1);
    const QColor accent(240, 83, 45);
    {
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), highlighted ? accent : QColor(40, 40, 40));
        const QString count = title.trimmed();
        if (!count.isEmpty()) {
            // Trays show no text beside the icon, so the count goes onto it, large enough
            // to read at the tray's size: a badge over the lower two thirds, as wide as the
            // digits need.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            const int w = img.width(), h = img.height();
            const int badgeHeight = std::max(6, h * 2 / 3);
            QFont font = p.font();
            font.setBold(true);
            font.setPixelSize(std::max(5, badgeHeight * 5 / 6));
            const int pad = std::max(1, badgeHeight / 6);
            int textWidth = QFontMetrics(font).horizontalAdvance(count);
            while (textWidth + 2 * pad > w && font.pixelSize() > 5) {
                font.setPixelSize(font.pixelSize() - 1);
                textWidth = QFontMetrics(font).horizontalAdvance(count);
            }
            const int badgeWidth = std::min(w, std::max(badgeHeight, textWidth + 2 * pad));
            const QRectF badge(w - badgeWidth, h - badgeHeight, badgeWidth, badgeHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, count);
        }
    }
    img.setDevicePixelRatio(ratio);
    return img;
}

void QtStatusItem::refresh() {
    if (!tray_)
        return;
    tray_->setIcon(QIcon(QPixmap::fromImage(trayIcon(glyph_, title_, highlighted_))));
    // The title is " 3" with comments: the tooltip reads "Snagwise 3".
    tray_->setToolTip(QStringLiteral("Snagwise") + title_);
}

} // namespace platform
