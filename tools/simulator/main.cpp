// lumo-meter-simulator: simulated Vantrel meters on a pseudo-terminal and a 127.0.0.1 TCP port.
#include "simulator/MeterSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

void Quit(int)
{
    QCoreApplication::quit();
}

// "v2:1:300000001234[:password]", "v3:...", "v4:...", "v5:..." (the model only for v.2).
bool ParseMeter(const QString& text, lumo::simulator::SimulatedMeter::Config& config)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return false;
    const QString kind = parts[0].toLower();
    bool ok = true;
    int at = 1;
    if (kind == QLatin1String("v2")) {
        config.Generation = 2;
        config.Model = parts.value(at++).toInt(&ok);
        if (!ok || (!(config.Model >= 1 && config.Model <= 6) && config.Model != 9 && config.Model != 10))
            return false;
    } else if (kind == QLatin1String("v3") || kind == QLatin1String("v4") || kind == QLatin1String("v5")) {
        config.Generation = kind.mid(1).toInt();
    } else {
        return false;
    }
    config.Number = parts.value(at++).toLongLong(&ok);
    if (!ok || config.Number < 0 || config.Number > 999999999999LL)
        return false;
    if (parts.size() > at) {
        config.Password = parts.value(at).toLongLong(&ok);
        if (!ok || config.Password < 0 || config.Password > 99999999)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-meter-simulator"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated Vantrel meters for Vantrel Lumo, on a pseudo-terminal and a TCP port of 127.0.0.1."));
    parser.addHelpOption();
    QCommandLineOption meterOption(QStringLiteral("meter"),
                                   QStringLiteral("A meter: v2:<model 1-6, 9, 10>:<number>[:<password>], "
                                                  "v3:<number>[:<password>], v4:..., v5:..."),
                                   QStringLiteral("meter"));
    QCommandLineOption ptyOption(QStringLiteral("pty"), QStringLiteral("Open a pseudo-terminal."));
    QCommandLineOption tcpOption(QStringLiteral("tcp"),
                                 QStringLiteral("Listen on 127.0.0.1 at this port (0: any free port)."),
                                 QStringLiteral("port"));
    QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                     QStringLiteral("Stop after this many seconds (default: run until stopped)."),
                                     QStringLiteral("seconds"));
    QCommandLineOption zTowerOption(QStringLiteral("ztower"),
                                    QStringLiteral("A zTower I/O device: <serial number>[:<password>]"),
                                    QStringLiteral("ztower"));
    parser.addOptions({meterOption, zTowerOption, ptyOption, tcpOption, secondsOption});
    parser.process(app);

    lumo::simulator::MeterSimulator simulator;
    QStringList meters = parser.values(meterOption);
    if (meters.isEmpty())
        meters = lumo::simulator::MeterSimulator::DefaultMeters();
    for (const QString& text : meters) {
        lumo::simulator::SimulatedMeter::Config config;
        if (!ParseMeter(text, config)) {
            std::fprintf(stderr, "lumo-meter-simulator: cannot read the meter \"%s\"\n", qPrintable(text));
            return 2;
        }
        simulator.AddMeter(config);
        std::printf("meter: v.%d number %012lld password %08lld\n", config.Generation,
                    static_cast<long long>(config.Number), static_cast<long long>(config.Password));
    }
    for (const QString& text : parser.values(zTowerOption)) {
        const QStringList parts = text.split(QLatin1Char(':'));
        bool serialOk = false, passwordOk = true;
        lumo::simulator::SimulatedZTower::Config config;
        config.Serial = parts.value(0).toULongLong(&serialOk);
        if (parts.size() > 1)
            config.Password = parts.value(1).toUInt(&passwordOk);
        if (!serialOk || !passwordOk || config.Serial > 0xFFFFFFFFFFull) {
            std::fprintf(stderr, "lumo-meter-simulator: cannot read the zTower \"%s\"\n", qPrintable(text));
            return 2;
        }
        simulator.AddZTower(config);
        std::printf("ztower: serial %llu\n", static_cast<unsigned long long>(config.Serial));
    }
    const bool wantTcp = parser.isSet(tcpOption);
    if (parser.isSet(ptyOption) || !wantTcp) {
        const QString path = simulator.StartPseudoTerminal();
        if (path.isEmpty()) {
            std::fprintf(stderr, "lumo-meter-simulator: cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("pty: %s\n", qPrintable(path));
    }
    if (wantTcp) {
        const quint16 port = simulator.StartTcp(static_cast<quint16>(parser.value(tcpOption).toUInt()));
        if (port == 0) {
            std::fprintf(stderr, "lumo-meter-simulator: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("tcp: 127.0.0.1:%u\n", static_cast<unsigned>(port));
    }
    std::fflush(stdout);
    std::signal(SIGINT, Quit);
    std::signal(SIGTERM, Quit);
    if (parser.isSet(secondsOption))
        QTimer::singleShot(parser.value(secondsOption).toInt() * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
