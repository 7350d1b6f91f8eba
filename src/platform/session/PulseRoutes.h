#pragma once

#include "platform/session/AudioSession.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace tonewell {

/// What the session knows of one sink of the sound server.
struct PulseSink {
    uint32_t index = 0;
    QString name;
    QString description;
    QString driver;
    QString bus;         ///< "device.bus": bluetooth, usb, pci...
    QString deviceClass; ///< "device.class": sound, abstract...
    QString formFactor;  ///< "device.form_factor": internal, headphone, speaker...
    /// The active port's pa_device_port_type; 0 (unknown) without ports.
    int activePortType = 0;
    QString activePort;
    /// Port name → pa_port_available (0 unknown, 1 no, 2 yes).
    QHash<QString, int> portAvailability;
};

/// The server's state as far as routes go: the sinks, the default one and where our own
/// playback stream is.
struct PulseSnapshot {
    QString defaultSink;
    QList<PulseSink> sinks;
    /// The sink our playback stream plays on; none while we have no stream.
    std::optional<QString> ourSink;

    const PulseSink* sink(const QString& name) const;
    /// Where our sound goes: our stream's sink, or the default sink a new stream would take.
    QString routeSink() const;
};

/// The port type a sink plays through (an AudioPortType name): RAOP sinks are AirPlay.
QString portTypeFor(const PulseSink& sink);
AudioPort portFor(const PulseSink& sink);
/// The outputs of the route in `snapshot`: its route sink, when the server has it.
QList<AudioPort> routeOutputs(const PulseSnapshot& snapshot);

/// The route change between two states of the server, if any: the sink we play on gone or its
/// port unplugged is an old device unavailable; a new default sink, a new sink or a port plugged
/// in is a new device available; our stream moved elsewhere by someone else is an override.
std::optional<RouteChange> compareRoutes(const PulseSnapshot& before, const PulseSnapshot& after);

} // namespace tonewell
