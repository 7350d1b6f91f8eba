#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

namespace tonewell {

/// What the player asks of the sound system: play music alongside others, on Bluetooth and
/// AirPlay routes too, with about 0.1 s of buffering.
struct AudioSessionConfiguration {
    QString category = QStringLiteral("playback");
    QString mode = QStringLiteral("default");
    /// Mix with others (1), allow Bluetooth (4) and AirPlay (64).
    int options = 69;
    /// Seconds.
    double preferredIOBufferDuration = 0.1;

    bool operator==(const AudioSessionConfiguration&) const = default;
};

/// One output of a route: a sink of the sound server, with the kind of port it plays through.
struct AudioPort {
    /// One of the AudioPortType names.
    QString portType;
    /// What the desktop calls the device (the sink's description).
    QString portName;
    /// The sink's name, which identifies it.
    QString uid;

    bool operator==(const AudioPort&) const = default;
};

namespace AudioPortType {
inline const QString builtInSpeaker = QStringLiteral("Speaker");
inline const QString headphones = QStringLiteral("Headphones");
inline const QString bluetoothA2DP = QStringLiteral("BluetoothA2DPOutput");
inline const QString airPlay = QStringLiteral("AirPlay");
inline const QString hdmi = QStringLiteral("HDMIOutput");
inline const QString usbAudio = QStringLiteral("USBAudio");
inline const QString lineOut = QStringLiteral("LineOut");
/// A sink with no device behind it (a null sink, a network or recording sink).
inline const QString virtualPort = QStringLiteral("Virtual");
} // namespace AudioPortType

enum class RouteChangeReason {
    unknown = 0,
    newDeviceAvailable = 1,
    oldDeviceUnavailable = 2,
    categoryChange = 3,
    override = 4,
    wakeFromSleep = 6,
    noSuitableRouteForCategory = 7,
    routeConfigurationChange = 8,
};

struct RouteChange {
    /// None when the sound system gave no reason.
    std::optional<RouteChangeReason> reason;
    /// The outputs of the route before the change.
    QList<AudioPort> previousOutputs;
};

enum class InterruptionType { began, ended };

/// The audio session: how the app's sound shares the machine with other programs. Reports
/// interruptions (another program's call takes the sound) and route changes (outputs coming and
/// going) on the main thread. Backends: the sound server (PulseAudio), and a scripted one for
/// tests. Main thread only.
class AudioSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Applies the player's configuration; a failure is logged and nothing stops. Saves the
    /// configuration found at the first call for restoreAudioSession().
    void configureAudioSession();
    /// Goes back to the configuration saved when the process started; a failure is logged.
    void restoreAudioSession();

    /// The outputs sound goes to now.
    virtual QList<AudioPort> currentOutputs() const = 0;
    /// The configuration the backend holds now.
    AudioSessionConfiguration configuration() const { return m_configuration; }

Q_SIGNALS:
    void interruption(tonewell::InterruptionType type);
    void routeChanged(const tonewell::RouteChange& change);

protected:
    /// Applies `configuration`; false with `error` (a description) when it cannot. A backend
    /// that only learns later that it failed calls configurationFailed() then.
    virtual bool apply(const AudioSessionConfiguration& configuration, QString* error) = 0;
    /// The configuration in force before ours, as the backend finds it.
    virtual AudioSessionConfiguration current() const { return AudioSessionConfiguration{}; }
    /// Logs a configuration that failed after apply() returned.
    void configurationFailed(const QString& description);

private:
    AudioSessionConfiguration m_configuration;
    std::optional<AudioSessionConfiguration> m_saved;
};

} // namespace tonewell

Q_DECLARE_METATYPE(tonewell::RouteChange)
