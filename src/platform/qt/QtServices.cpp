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
#include <QPalette>
#include <QPointer>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleOptionMenuItem>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cmath>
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
    // A screen's description is forgotten before anyone hears of the change.
    auto notify = [this] {
        displays_.reset();
        for (auto& h : handlers_)
            h();
    };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), [this, notify](QScreen* s) {
            watch(s);
            notify();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(), notify);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, context_.get(), notify);
        for (QScreen* s : QGuiApplication::screens())
            watch(s);
        watching_ = true;
    }
}

void QtScreens::watch(QScreen* screen) {
    // What a display's description holds; its scale follows its logical resolution.
    auto forget = [this] { displays_.reset(); };
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), forget);
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(), forget);
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context_.get(), forget);
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, context_.get(), forget);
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
    // Kept only where the screens live and their signals are heard: the main thread.
    const bool keep = watching_ && QThread::currentThread() == context_->thread();
    if (keep && displays_)
        return *displays_;
    QList<Display> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    const auto screens = QGuiApplication::screens();
    for (QScreen* s : screens) {
        if (s == primary)
            out.prepend(describeScreen(s));
        else
            out.append(describeScreen(s));
    }
    if (keep)
        displays_ = out;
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
        if (menu_) {
            tray_->setContextMenu(menu_.get());
            rebuildMenu(); // its labels as the host shows them, once it is exported
        }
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
    watchLook();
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
        return actionLabel(entry.title);
    return actionLabel(entry.title) + QLatin1Char('\t') + DetailMenuStyle::detailMark + entry.detail;
}

QString exportedRowText(const MenuEntry& entry) {
    // A host draws the label in one colour: the detail follows after four spaces.
    QString label =
        entry.detail.isEmpty() ? entry.title : entry.title + QStringLiteral("    ") + entry.detail;
    // Hosts read "_" as the mark of a mnemonic, "__" as an underscore.
    label.replace(QLatin1Char('_'), QStringLiteral("__"));
    // On the way out the first "&" becomes that mark; every "&" of the text stays itself
    // when an invisible character takes the mark first.
    if (label.contains(QLatin1Char('&')))
        label.prepend(QStringLiteral("&\u200b"));
    return label;
}

QMenu* QtStatusItem::lastMenu() const {
    return menu_.get();
}

void QtStatusItem::setMenu(std::function<QList<MenuEntry>()> aboutToShow, std::function<void(int)> chosen) {
    rows_ = std::move(aboutToShow);
    chosen_ = std::move(chosen);
    if (!menu_) {
        menu_ = std::make_unique<QMenu>();
        auto* style = new DetailMenuStyle(QApplication::style()->name());
        style->setParent(menu_.get());
        menu_->setStyle(style);
        // Whoever opens it (the tray, a host through the exported menu, openMenu()), the rows
        // are read fresh.
        QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { rebuildMenu(); });
        if (tray_)
            tray_->setContextMenu(menu_.get());
    }
    // Filled now too: a host may read the exported layout before it asks to show it.
    rebuildMenu();
}

void QtStatusItem::rebuildMenu() {
    if (!menu_)
        return;
    const QList<MenuEntry> rows = rows_ ? rows_() : QList<MenuEntry>();
    QList<QAction*> actions = menu_->actions();
    bool sameShape = actions.size() == rows.size();
    for (int i = 0; sameShape && i < rows.size(); ++i)
        sameShape = actions[i]->isSeparator() == rows[i].separator;
    // The same rows are updated in place, so a host showing the exported menu keeps its
    // items; only a changed set of rows (a permission granted) is built anew.
    if (!sameShape) {
        menu_->clear();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].separator) {
                menu_->addSeparator();
                continue;
            }
            auto* action = menu_->addAction(QString());
            QObject::connect(action, &QAction::triggered, menu_.get(), [this, i] {
                if (chosen_)
                    chosen_(i);
            });
        }
        actions = menu_->actions();
    }
    const bool exported = menu_->platformMenu() != nullptr;
    for (int i = 0; i < rows.size(); ++i) {
        const MenuEntry& e = rows[i];
        if (e.separator)
            continue;
        QAction* action = actions[i];
        action->setText(exported ? exportedRowText(e) : detailRowText(e));
        action->setEnabled(e.enabled);
        action->setShortcut(e.keyEquivalent.isEmpty()
                                ? QKeySequence()
                                : QKeySequence(QStringLiteral("Ctrl+") + e.keyEquivalent.toUpper()));
    }
}

void QtStatusItem::openMenu() {
    if (!menu_ || menu_->isVisible())
        return;
    const QRect at = screenRect();
    menu_->popup(at.isEmpty() ? QCursor::pos() : at.bottomLeft());
}

namespace {

// Relative luminance and contrast ratio as readability guidelines define them.
double luminance(const QColor& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor trayTint(const TrayLook& look) {
    const QColor dark(40, 40, 40), light(238, 238, 238);
    if (look.text && (!look.panel || contrast(*look.text, *look.panel) >= 3))
        return *look.text;
    if (look.panel)
        return contrast(dark, *look.panel) >= contrast(light, *look.panel) ? dark : light;
    return look.darkScheme ? light : dark;
}

bool desktopSchemeIsDark() {
    if (qEnvironmentVariable("GTK_THEME").contains(QStringLiteral("dark"), Qt::CaseInsensitive))
        return true;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QImage trayIcon(const QImage& glyph, const QString& title, bool highlighted, const QColor& tint) {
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
        p.fillRect(img.rect(), highlighted ? accent : tint);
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

QColor QtStatusItem::currentTint() const {
    TrayLook look;
    if (lookSource_)
        look = lookSource_(screenRect());
    else
        look.darkScheme = desktopSchemeIsDark();
    return trayTint(look);
}

void QtStatusItem::watchLook() {
    if (lookTimer_ || !lookSource_)
        return;
    // The tray's look becomes known only once the icon is docked, and changes with the
    // desktop's theme: looked at now and then, the icon redrawn only when it changed.
    lookTimer_ = std::make_unique<QTimer>();
    lookTimer_->setInterval(3000);
    QObject::connect(lookTimer_.get(), &QTimer::timeout, lookTimer_.get(), [this] {
        if (tray_ && currentTint() != drawnTint_)
            refresh();
    });
    lookTimer_->start();
}

void QtStatusItem::refresh() {
    if (!tray_)
        return;
    const QColor tint = currentTint();
    drawnTint_ = tint;
    tray_->setIcon(QIcon(QPixmap::fromImage(trayIcon(glyph_, title_, highlighted_, tint))));
    // The title is " 3" with comments: the tooltip reads "Snagwise 3".
    tray_->setToolTip(QStringLiteral("Snagwise") + title_);
}

} // namespace platform
