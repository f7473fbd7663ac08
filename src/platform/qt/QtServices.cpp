#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidgetAction>
#include <QWindow>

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

std::optional<QString> QtDialogs::chooseFolder(const QString& message, const QString& startIn,
                                               const QString& prompt) {
    QFileDialog dialog(nullptr, message, startIn);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    // Above the review panel, which floats over other windows.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString dir = dialog.selectedFiles().first();
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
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

QPointF QtScreens::pointer() const { return QPointF(QCursor::pos()); }

void QtScreens::onChange(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }

// ---- Status item

QtStatusItem::QtStatusItem() = default;
QtStatusItem::~QtStatusItem() = default;

void QtStatusItem::create(const QImage& glyph) {
    glyph_ = glyph;
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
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

void QtStatusItem::onClick(std::function<void(Click, bool)> handler) { handler_ = std::move(handler); }

QRect QtStatusItem::screenRect() const { return tray_ ? tray_->geometry() : QRect(); }

namespace {

// A menu row whose detail is drawn after the title, four spaces on, in the secondary
// label colour; plain actions cannot mix two colours in one title.
class DetailAction : public QWidgetAction {
public:
    DetailAction(const MenuEntry& entry, QObject* parent) : QWidgetAction(parent), entry_(entry) {
        setText(entry.title);
        setEnabled(entry.enabled);
    }

protected:
    QWidget* createWidget(QWidget* parent) override {
        auto* label = new QLabel(parent);
        const QString secondary = label->palette().color(QPalette::Disabled, QPalette::WindowText).name();
        label->setText(entry_.title.toHtmlEscaped() + QStringLiteral("<span style=\"color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;%2</span>")
                                                       .arg(secondary, entry_.detail.toHtmlEscaped()));
        label->setContentsMargins(22, 4, 22, 4);
        label->setAttribute(Qt::WA_Hover);
        label->setAutoFillBackground(true);
        label->installEventFilter(new HoverTint(label));
        return label;
    }

private:
    // Paints the row highlighted while the pointer is over it and triggers on release.
    class HoverTint : public QObject {
    public:
        explicit HoverTint(QLabel* label) : QObject(label), label_(label) {}
        bool eventFilter(QObject*, QEvent* e) override {
            QPalette pal = label_->palette();
            switch (e->type()) {
            case QEvent::HoverEnter:
                pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
                label_->setPalette(pal);
                break;
            case QEvent::HoverLeave:
                label_->setPalette(QPalette());
                break;
            case QEvent::MouseButtonRelease:
                if (auto* menu = qobject_cast<QMenu*>(label_->parentWidget())) {
                    for (QAction* a : menu->actions())
                        if (auto* wa = qobject_cast<QWidgetAction*>(a); wa && wa->requestWidget(menu) == label_) {
                            a->trigger();
                            menu->close();
                        }
                }
                return true;
            default:
                break;
            }
            return false;
        }

    private:
        QLabel* label_;
    };
    MenuEntry entry_;
};

} // namespace

void QtStatusItem::showMenu(const QList<MenuEntry>& entries, std::function<void(int)> chosen) {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto picked = std::make_shared<std::function<void(int)>>(std::move(chosen));
    for (int i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (e.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = e.detail.isEmpty() ? new QAction(e.title, menu) : new DetailAction(e, menu);
        action->setEnabled(e.enabled);
        if (!e.keyEquivalent.isEmpty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + e.keyEquivalent.toUpper()));
        QObject::connect(action, &QAction::triggered, menu, [picked, i] {
            if (*picked)
                (*picked)(i);
        });
        menu->addAction(action);
    }
    const QRect at = screenRect();
    menu->popup(at.isEmpty() ? QCursor::pos() : at.bottomLeft());
}

void QtStatusItem::refresh() {
    if (!tray_)
        return;
    // Trays show no text beside the icon: the title goes into the tooltip and, when it
    // holds a count, onto the icon itself.
    QImage img = glyph_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!img.isNull()) {
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), highlighted_ ? QColor(240, 83, 45) : QColor(40, 40, 40));
        const QString count = title_.trimmed();
        if (!count.isEmpty()) {
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            const int d = img.width() * 11 / 18;
            const QRect badge(img.width() - d, img.height() - d, d, d);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(240, 83, 45));
            p.drawEllipse(badge);
            QFont f = p.font();
            f.setPixelSize(std::max(6, d * 3 / 4));
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, count.size() > 2 ? QStringLiteral("99") : count);
        }
    }
    tray_->setIcon(QIcon(QPixmap::fromImage(img)));
    tray_->setToolTip(QStringLiteral("Snagwise") + title_);
}

} // namespace platform
