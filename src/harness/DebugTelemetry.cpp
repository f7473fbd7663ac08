// The usage payload as the statistics client would post it, built from sample events of
// every kind and this installation's real facts, in a defaults domain of its own.
#include "core/Failures.h"
#include "core/Settings.h"
#include "harness/Debug.h"
#include "harness/Report.h"
#include "platform/Accessibility.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "telemetry/Telemetry.h"

#include <cstdio>

namespace Debug {

namespace {
const QString dumpDomain = QStringLiteral("app.snagwise.telemetry-dump");
const QString lastVersionKey = QStringLiteral("telemetryLastVersion");
// An older version, so the dump always shows the update event of a changed version.
const QString sampleLastVersion = QStringLiteral("0.4.0");
} // namespace

void telemetryDump() {
    platform::DefaultsStore& store = sys::defaults();
    // The install identifier and the last version live in this domain only, never in the
    // program's own settings.
    const std::shared_ptr<platform::Defaults> suite = store.domain(dumpDomain);
    suite->set(lastVersionKey, sampleLastVersion);

    QList<Telemetry::Event> events;
    if (const std::optional<QString> previous = Telemetry::versionChange(*suite, Telemetry::appVersion()))
        events << Telemetry::Event::updateInstalled(*previous);
    events << Telemetry::Event::launch();
    const Platform& p = Platform::current();
    events << Telemetry::Event::permissions(p.accessibility->isTrusted(), p.screenCapture->preflight());
    events << Telemetry::Event::sessionEnd(3, 184.4, true);
    events << Telemetry::Event::send(AppID::claude, 3, 3);
    const DestinationError noTool(
        QStringLiteral("Can't find Codex's command-line tool. Is the codex command installed?"));
    events << Telemetry::Event::send(AppID::codex, 2, 0, &noTool);
    const DestinationError failed(QStringLiteral("kestrel thread send failed (1)."));
    events << Telemetry::Event::send(AppID::kestrel, 1, 1, &failed);
    events << Telemetry::Event::heartbeat();

    const Telemetry::Info info{Telemetry::installID(*suite), Telemetry::appVersion(), Telemetry::build(),
                               Telemetry::osVersion(),       Telemetry::arch(),       Telemetry::channel()};
    // A build that names no statistics host never sends, whatever the setting says.
    const QUrl endpoint = Telemetry::endpoint();
    const bool wouldSend =
        !endpoint.isEmpty() && Prefs::shared().shareUsageStats() && !Telemetry::disabledByEnvironment();
    Report::errorLine(QStringLiteral("POST ") + endpoint.toString(QUrl::FullyEncoded) +
                      QStringLiteral(" (would send: ") + Report::boolean(wouldSend) + QLatin1Char(')'));

    QString text = QString::fromUtf8(Telemetry::encode(Telemetry::payload(events, info), true));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1); // the writer ends its text with a line feed; the line adds its own
    Report::line({text});

    store.removeDomain(dumpDomain);
}

} // namespace Debug
