/*
 * Maps the session's record of PulseAudio sinks to the app's audio ports and route changes. The
 * route sink is our stream's sink, or else the default sink. routeOutputs() turns it into at most
 * one port. compareRoutes() classifies the difference between two snapshots, returning the first
 * reason that applies in a fixed order.
 */
#include "platform/session/PulseRoutes.h"

#include <pulse/def.h>

namespace tonewell {

// Linear search by name; the first match is returned, null when absent.
const PulseSink* PulseSnapshot::sink(const QString& name) const {
    for (const PulseSink& s : sinks) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

QString PulseSnapshot::routeSink() const {
    return ourSink.value_or(defaultSink);
}

// Checks run in order and the first match wins. Example: a USB sink whose active port is typed
// headphones reports headphones, because the port type is checked before the bus.
QString portTypeFor(const PulseSink& sink) {
    if (sink.driver.contains(QLatin1String("raop")) || sink.name.startsWith(QLatin1String("raop")))
        return AudioPortType::airPlay;
    if (sink.bus == u"bluetooth" || sink.activePortType == PA_DEVICE_PORT_TYPE_BLUETOOTH)
        return AudioPortType::bluetoothA2DP;
    switch (sink.activePortType) {
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
    case PA_DEVICE_PORT_TYPE_HEADSET:
        return AudioPortType::headphones;
    case PA_DEVICE_PORT_TYPE_HDMI:
        return AudioPortType::hdmi;
    case PA_DEVICE_PORT_TYPE_USB:
        return AudioPortType::usbAudio;
    case PA_DEVICE_PORT_TYPE_SPEAKER:
        return AudioPortType::builtInSpeaker;
    default:
        break;
    }
    if (sink.bus == u"usb")
        return AudioPortType::usbAudio;
    if (sink.formFactor == u"headphone" || sink.formFactor == u"headset")
        return AudioPortType::headphones;
    if (sink.formFactor == u"internal" || sink.formFactor == u"speaker")
        return AudioPortType::builtInSpeaker;
    if (sink.deviceClass == u"abstract" || sink.driver.contains(QLatin1String("null")))
        return AudioPortType::virtualPort;
    return AudioPortType::lineOut;
}

AudioPort portFor(const PulseSink& sink) {
    // The sink's name stands in as the label when its description is empty.
    return AudioPort{portTypeFor(sink), sink.description.isEmpty() ? sink.name : sink.description,
                     sink.name};
}

QList<AudioPort> routeOutputs(const PulseSnapshot& snapshot) {
    if (const PulseSink* sink = snapshot.sink(snapshot.routeSink()))
        return {portFor(*sink)};
    return {};
}

namespace {

bool unplugged(const PulseSink& before, const PulseSink& after) {
    // A missing active port or entry counts as unknown, so only a definite change to "no" is an
    // unplug.
    const int was = before.portAvailability.value(before.activePort, PA_PORT_AVAILABLE_UNKNOWN);
    const int now = after.portAvailability.value(after.activePort, PA_PORT_AVAILABLE_UNKNOWN);
    return now == PA_PORT_AVAILABLE_NO && was != PA_PORT_AVAILABLE_NO;
}

bool pluggedIn(const PulseSink& before, const PulseSink& after) {
    for (auto it = after.portAvailability.cbegin(); it != after.portAvailability.cend(); ++it) {
        // A port absent before counts as "no", so a new port that is available or unknown counts
        // as plugged in.
        const int was = before.portAvailability.value(it.key(), PA_PORT_AVAILABLE_NO);
        if (was == PA_PORT_AVAILABLE_NO && it.value() != PA_PORT_AVAILABLE_NO)
            return true;
    }
    return false;
}

} // namespace

std::optional<RouteChange> compareRoutes(const PulseSnapshot& before, const PulseSnapshot& after) {
    const QList<AudioPort> previous = routeOutputs(before);
    const PulseSink* oldRoute = before.sink(before.routeSink());
    // Without an old route sink there is nothing to have gone, so this check is skipped.
    if (oldRoute) {
        const PulseSink* stillThere = after.sink(oldRoute->name);
        if (!stillThere || unplugged(*oldRoute, *stillThere))
            return RouteChange{RouteChangeReason::oldDeviceUnavailable, previous};
    }
    // A new default counts only when that sink is in the new snapshot.
    if (!after.defaultSink.isEmpty() && after.defaultSink != before.defaultSink &&
        after.sink(after.defaultSink))
        return RouteChange{RouteChangeReason::newDeviceAvailable, previous};
    for (const PulseSink& sink : after.sinks) {
        const PulseSink* old = before.sink(sink.name);
        // Any sink that is new, or that has a port newly not "no", reports a new device.
        if (!old || pluggedIn(*old, sink))
            return RouteChange{RouteChangeReason::newDeviceAvailable, previous};
    }
    // Needs a stream in both snapshots, so a stream that starts or ends is no override.
    if (before.ourSink && after.ourSink && *before.ourSink != *after.ourSink)
        return RouteChange{RouteChangeReason::override, previous};
    return std::nullopt;
}

} // namespace tonewell
