// hvsim: the service simulator's web side (and, when built with it, its SessionServers).
// Prints one line of JSON with every port, then serves until SIGTERM/SIGINT, --lifetime, or the
// end of stdin with --exit-on-stdin-eof.
#include "tools/simulator/SimHttpServer.h"
#include "tools/simulator/SimService.h"
#include "tools/simulator/TestCertificate.h"

#ifdef HVSIM_HAVE_SSERVER
#include "tools/simulator/sserver/SimDemo.h"
#include "tools/simulator/sserver/SimSessionServer.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Self-pipe for signals: the handler only writes one byte to the write end, and a socket notifier
// on the read end quits the event loop from ordinary Qt code.
int g_signalPipe[2] = {-1, -1};
// write is async-signal-safe, unlike calls into Qt, so it is all the handler does; its result is
// discarded.
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Prints the message on stderr and returns exit status 2, which main returns as is.
int Fail(const QString& message) {
  std::fprintf(stderr, "hvsim: %s\n", qPrintable(message));
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("hvsim"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Helvora service simulator"));
  parser.addHelpOption();
  const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Address to listen on."), QStringLiteral("addr"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption httpOpt(QStringLiteral("http-port"), QStringLiteral("HTTP port (0 = free port)."), QStringLiteral("n"), QStringLiteral("0"));
  // The default of -1 means no HTTPS listener; any value of 0 or more also makes a certificate
  // necessary.
  const QCommandLineOption httpsOpt(QStringLiteral("https-port"), QStringLiteral("HTTPS port (0 = free port, -1 = none)."), QStringLiteral("n"), QStringLiteral("-1"));
  const QCommandLineOption altOpt(QStringLiteral("alt-auth-servers"), QStringLiteral("Alternate authentication servers."), QStringLiteral("k"), QStringLiteral("0"));
  const QCommandLineOption ssOpt(QStringLiteral("sserver-count"), QStringLiteral("SessionServers to start."), QStringLiteral("k"), QStringLiteral("1"));
  const QCommandLineOption ssTlsOpt(QStringLiteral("sserver-tls"), QStringLiteral("SessionServers use TLS."));
  const QCommandLineOption certOpt(QStringLiteral("cert"), QStringLiteral("PEM certificate (default: generated)."), QStringLiteral("file"));
  const QCommandLineOption keyOpt(QStringLiteral("key"), QStringLiteral("PEM private key."), QStringLiteral("file"));
  const QCommandLineOption demoOpt(QStringLiteral("demo"), QStringLiteral("Print the demo account on stderr."));
  const QCommandLineOption eofOpt(QStringLiteral("exit-on-stdin-eof"), QStringLiteral("Stop when stdin closes."));
  const QCommandLineOption lifeOpt(QStringLiteral("lifetime"), QStringLiteral("Stop after this many seconds."), QStringLiteral("s"), QStringLiteral("0"));
  const QCommandLineOption programOpt(QStringLiteral("program-dir"),
                                      QStringLiteral("Program folder whose HVAgent the update pages offer (default: hvsim's own)."),
                                      QStringLiteral("dir"));
  const QCommandLineOption demoFirstOpt(QStringLiteral("demo-first-delay"),
                                        QStringLiteral("Demo: seconds from the agent's sign-in to the first customer (default 5)."),
                                        QStringLiteral("s"), QStringLiteral("5"));
  const QCommandLineOption demoPeriodOpt(QStringLiteral("demo-period"),
                                         QStringLiteral("Demo: seconds between customers (default 60; 0 = only one)."),
                                         QStringLiteral("s"), QStringLiteral("60"));
  const QCommandLineOption demoWithdrawOpt(QStringLiteral("demo-withdraw"),
                                           QStringLiteral("Demo: seconds until an untaken request is withdrawn (default 45; 0 = never)."),
                                           QStringLiteral("s"), QStringLiteral("45"));
  parser.addOptions({hostOpt, httpOpt, httpsOpt, altOpt, ssOpt, ssTlsOpt, certOpt, keyOpt, demoOpt, eofOpt, lifeOpt, programOpt,
                     demoFirstOpt, demoPeriodOpt, demoWithdrawOpt});
  // process ends the program on --help and on unknown options, before anything listens.
  parser.process(app);

  const QString host = parser.value(hostOpt);
  const int httpPort = parser.value(httpOpt).toInt();
  const int httpsPort = parser.value(httpsOpt).toInt();
  // Counts are clamped to 0..32, and a non-numeric value becomes 0.
  const int alternates = qBound(0, parser.value(altOpt).toInt(), 32);
  const int sserverCount = qBound(0, parser.value(ssOpt).toInt(), 32);
  // A host that does not parse as an address fails with status 2 before any server starts.
  const QHostAddress address(host);
  if (address.isNull()) return Fail(QStringLiteral("bad --host"));
  // Demo delays in seconds (fractions allowed, so tests can use short ones).
  int demoMs[3] = {0, 0, 0};
  const QCommandLineOption* demoOpts[3] = {&demoFirstOpt, &demoPeriodOpt, &demoWithdrawOpt};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    // Fractional seconds are accepted, so 0.25 becomes 250 ms. Non-numeric or out-of-range values
    // stop startup.
    const double seconds = parser.value(*demoOpts[i]).toDouble(&ok);
    if (!ok || seconds < 0 || seconds > 86400)
      return Fail(QStringLiteral("bad --%1: seconds of 0..86400").arg(demoOpts[i]->names().constFirst()));
    // The upper bound keeps the product in int range: 86400 s gives 86,400,000 ms.
    demoMs[i] = int(seconds * 1000);
  }

  // Holds a generated certificate; the directory lives until main returns.
  QTemporaryDir tmp;
  QString certPath = parser.value(certOpt);
  QString keyPath = parser.value(keyOpt);
  // A certificate is needed for HTTPS or for TLS SessionServers. One is generated only when --cert
  // is not given.
  const bool wantTls = httpsPort >= 0 || parser.isSet(ssTlsOpt);
  if (wantTls && certPath.isEmpty()) {
    QString error;
    if (!WriteTestCertificate(tmp.path(), certPath, keyPath, error)) return Fail(error);
  }

  // Owned by the application object, so it outlives every server and lambda that captures this raw
  // pointer.
  auto* service = new SimService(&app);
  service->SetAllTabsDefault(parser.isSet(demoOpt));
  // hvsim is staged beside the console, so by default it offers the staged console as the update.
  const QString programDir = parser.isSet(programOpt) ? parser.value(programOpt) : QCoreApplication::applicationDirPath();
  // A missing update file only produces a warning; the simulator still starts.
  if (!service->SetUpdateFolder(programDir))
    std::fprintf(stderr, "hvsim: the update pages list nothing: %s\n", qPrintable(service->UpdateProblem()));
  // The primary and the alternates share one port number on consecutive loopback addresses
  // (127.0.0.1, .2, ...), so the console's host switch in the service URLs lands on them.
  QList<SimHttpServer*> servers;
  QStringList hosts;
  int port = httpPort;
  // Up to 20 tries are made to find one port free on every address. A failed try deletes all its
  // servers and starts over.
  for (int attempt = 0; attempt < 20; ++attempt) {
    qDeleteAll(servers);
    servers.clear();
    hosts.clear();
    bool ok = true;
    for (int i = 0; i <= alternates && ok; ++i) {
      QHostAddress a = address;
      if (i > 0) {
        // The alternate address is computed by integer addition on the IPv4 value, hence the
        // loopback IPv4 requirement.
        if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback())
          return Fail(QStringLiteral("alternate servers need a loopback IPv4 --host"));
        a = QHostAddress(address.toIPv4Address() + quint32(i));
      }
      // Each listener captures its own index, so Handle knows which server answered; these plain
      // listeners pass tls false.
      auto* s = new SimHttpServer([service, i](const SimRequest& r) { return service->Handle(i, false, r); }, &app);
      ok = s->Listen(a, quint16(i == 0 ? port : port));
      // With port 0 the primary binds a free port, and that number is then used for every
      // alternate.
      if (ok && i == 0) port = s->Port();
      // With a fixed --http-port, a bind failure is fatal, since there is no other port to try.
      if (!ok && (httpPort != 0 || i == 0)) {
        if (httpPort != 0) return Fail(QStringLiteral("cannot listen on %1:%2: %3").arg(a.toString()).arg(port).arg(s->ErrorString()));
      }
      servers.append(s);
      hosts.append(a.toString());
    }
    if (ok) break;
    // After a failed try, the primary picks a fresh free port and the alternates follow it.
    port = 0;  // another free port for all of them
    if (attempt == 19) return Fail(QStringLiteral("no common free port for the alternate servers"));
  }

  SimHttpServer* https = nullptr;
  if (httpsPort >= 0) {
    // The HTTPS listener answers as the primary (index 0) with tls true, on --host only.
    https = new SimHttpServer([service](const SimRequest& r) { return service->Handle(0, true, r); }, &app);
    if (!https->Listen(address, quint16(httpsPort), true, certPath, keyPath))
      return Fail(QStringLiteral("cannot listen for HTTPS: %1").arg(https->ErrorString()));
  }
  // Called after every listener is bound, so the service builds its URLs from the final port and
  // hosts.
  service->SetServers(servers, hosts, port, https);

  QJsonArray sserverPorts;
  QList<SimService::SessionServerInfo> sessionInfos;
#ifdef HVSIM_HAVE_SSERVER
  QList<SimSessionServer*> sessionServers;
  for (int i = 0; i < sserverCount; ++i) {
    auto* ss = new SimSessionServer(&app);
    // Each SessionServer takes a free port. Its port is reported in the JSON line, and its id is
    // ss0, ss1, and so on.
    if (!ss->Listen(address, 0, parser.isSet(ssTlsOpt), certPath, keyPath))
      return Fail(QStringLiteral("cannot start SessionServer %1").arg(i));
    sessionServers.append(ss);
    sserverPorts.append(int(ss->Port()));
    sessionInfos.append({address.toString(), int(ss->Port()), QStringLiteral("ss%1").arg(i)});
  }
  // The index is the one from POST /_sim/sserver/<index>/<action>; the list of pointers is
  // captured by value.
  service->SetSessionServerControl([sessionServers](int index, const QString& action, const QJsonObject& args) {
    return sessionServers[index]->Control(action, args);
  });
  // One demo stream per SessionServer: the agent signs in on whichever the walk reaches.
  QList<SimDemoStream*> demos;
  SimDemoStream::Settings demoSettings;
  demoSettings.enabled = parser.isSet(demoOpt);
  demoSettings.firstDelayMs = demoMs[0];
  demoSettings.periodMs = demoMs[1];
  demoSettings.withdrawMs = demoMs[2];
  // Every SessionServer's event context points at the primary's HTTP base URL on the first host.
  const hvsim::EventContext eventContext{QStringLiteral("http://%1:%2/AuthWeb/").arg(hosts.value(0)).arg(port)};
  for (SimSessionServer* ss : std::as_const(sessionServers)) {
    ss->SetEventContext(eventContext);
    // Any SessionServer's customer announcement fills the service's customer table, which the
    // detail page reads.
    QObject::connect(ss, &SimSessionServer::customerAnnounced, service, &SimService::AnnounceCustomer);
    auto* demo = new SimDemoStream(ss, &app);
    // The demo stream asks the service whether the agent took a room, for example through the
    // waiting queue's detail page.
    demo->SetRoomTaken([service](const QString& room) { return service->IsRoomTaken(room); });
    demo->Configure(demoSettings);
    demos.append(demo);
  }
  if (!demos.isEmpty())
    service->SetDemoControl([demos](const QJsonObject& args) {
      QJsonObject first;
      QJsonArray each;
      for (SimDemoStream* d : demos) {
        const QJsonObject r = d->Control(args);
        if (r.contains(QStringLiteral("error"))) return r;  // the same check fails for all: nothing applied
        if (first.isEmpty()) first = r;
        each.append(r);
      }
      first.insert(QStringLiteral("servers"), each);
      return first;
    });
#else
  // Without SessionServer support these values are still parsed and checked, but nothing reads
  // them.
  Q_UNUSED(sserverCount);
  Q_UNUSED(demoMs);
#endif
  // The list stays empty when built without SessionServers.
  service->SetSessionServers(sessionInfos);

  QJsonArray altPorts, altHosts;
  for (int i = 1; i < servers.size(); ++i) {
    altPorts.append(int(servers[i]->Port()));
    altHosts.append(hosts[i]);
  }
  // This is the single JSON line that callers read to learn the ports. It reports the primary HTTP
  // port as the control port, and "ca" is empty without TLS.
  QJsonObject ports{{QStringLiteral("host"), host},
                    {QStringLiteral("http"), port},
                    {QStringLiteral("https"), https ? int(https->Port()) : 0},
                    {QStringLiteral("alt_auth"), altPorts},
                    {QStringLiteral("alt_auth_hosts"), altHosts},
                    {QStringLiteral("sserver"), sserverPorts},
                    {QStringLiteral("control"), port},
                    {QStringLiteral("ca"), wantTls ? certPath : QString()},
                    {QStringLiteral("update_version"), service->UpdateVersion()},
                    {QStringLiteral("demo"), QJsonObject{{QStringLiteral("id"), QString::fromLatin1(SimService::kDemoId)},
                                                         {QStringLiteral("password"), QString::fromLatin1(SimService::kDemoPassword)}}}};
  // Flushed at once so that a parent reading through a pipe gets the line before the event loop
  // starts.
  std::printf("%s\n", QJsonDocument(ports).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
  // The demo details go to stderr, leaving the JSON line alone on stdout.
  if (parser.isSet(demoOpt)) {
    std::fprintf(stderr, "hvsim: demo account ID \"%s\" password \"%s\" on http://%s:%d/AuthWeb/\n", SimService::kDemoId,
                 SimService::kDemoPassword, qPrintable(host), port);
    std::fprintf(stderr, "hvsim: after the sign-in a customer asks for help in %g s, then every %g s\n", demoMs[0] / 1000.0,
                 demoMs[1] / 1000.0);
  }

  // If socketpair fails, no handlers are installed and SIGTERM and SIGINT keep their default
  // action.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
    auto* n = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
  }
  if (parser.isSet(eofOpt)) {
    auto* n = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // Readable input is read and discarded; only end of file or a read error quits. The notifier
    // is disabled first so it does not fire again on the closed descriptor.
    QObject::connect(n, &QSocketNotifier::activated, &app, [n] {
      char buf[256];
      if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
        n->setEnabled(false);
        QCoreApplication::quit();
      }
    });
  }
  const int lifetime = parser.value(lifeOpt).toInt();
  // Whole seconds only; 0 or a negative value means no time limit.
  if (lifetime > 0) QTimer::singleShot(lifetime * 1000, &app, [] { QCoreApplication::quit(); });
  return app.exec();
}
