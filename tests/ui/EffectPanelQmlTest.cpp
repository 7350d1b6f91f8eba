// A QML object bound to the effect panels, as the window's pages will be: if a property, its
// change signal or an invokable is not visible to QML, a binding here stays stale or throws.

#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "support/FakeEngine.h"
#include "ui/PlayerEffectsController.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace tonewell {
namespace {

// Every binding below reads through the meta-object and refreshes only when its property has a
// change signal visible to QML. `dialogTitle` guards against `nameDialog` being null, which it is
// whenever no dialog is open.
const QByteArray page = R"(
import QtQml
QtObject {
    required property var effects
    readonly property var equalizer: effects.equalizer
    readonly property bool eqOn: equalizer.enabled
    readonly property real band2: equalizer.gains[2]
    readonly property int custom: equalizer.customPresets.count
    readonly property string selected: equalizer.selectedPresetName
    readonly property bool bassOn: effects.bassBoosterOn
    readonly property real bassLevel: effects.bassBooster.level
    readonly property string boost: effects.volumeBooster.percentageText
    readonly property string dialogTitle: effects.nameDialog ? effects.nameDialog.title : ""
    readonly property bool alertOpen: effects.deleteAlertOpen

    function dragBand() {
        for (let gain = 1; gain <= 6; ++gain)
            equalizer.moveBandSlider(2, gain);
        equalizer.releaseBandSlider(2);
    }
    function saveAs(name) {
        equalizer.requestSave();
        effects.nameDialog.text = name;
        return effects.confirmNameDialog();
    }
    function dragBass() {
        effects.bassBooster.active = true;
        effects.bassBooster.level = 12;
        effects.bassBooster.sliderReleased();
    }
}
)";

// Everything is local to the test. `object` is declared after `effects`, so the page and its
// bindings are destroyed before the panels they read.
TEST(EffectPanelQmlTest, APageBindsToThePanelsAndDrivesThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::FakeEngine engine;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    DefaultManager manager(defaults);
    LibraryStore store(dir.filePath(QStringLiteral("store.sqlite")), nullptr);
    PlayerEffectsController effects(&engine, manager, store);

    QQmlEngine qml;
    QQmlComponent component(&qml);
    // `setData` compiles the inline text. The URL only names that source for error messages;
    // nothing is loaded from it.
    component.setData(page, QUrl(QStringLiteral("qrc:/EffectPanelQmlTest.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // `effects` is a required property, so creation fails unless it is passed here.
    const std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("effects"), QVariant::fromValue(&effects)}}));
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    const auto shown = [&](const char* name) { return object->property(name); };
    // QML functions take and return `var`, so arguments and results cross as QVariant. When no
    // argument is given, an invalid `arg` selects the overload without one.
    const auto call = [&](const char* function, QVariant arg = {}) {
        QVariant result;
        const bool called =
            arg.isValid()
                ? QMetaObject::invokeMethod(object.get(), function, Q_RETURN_ARG(QVariant, result),
                                            Q_ARG(QVariant, arg))
                : QMetaObject::invokeMethod(object.get(), function, Q_RETURN_ARG(QVariant, result));
        EXPECT_TRUE(called) << function;
        return result;
    };
    // Before any call the page shows the equalizer off, no custom presets and a "0%" boost.
    EXPECT_FALSE(shown("eqOn").toBool());
    EXPECT_EQ(shown("custom").toInt(), 0);
    EXPECT_EQ(shown("boost").toString(), QStringLiteral("0%"));

    // Moves band 2 through 1 to 6 dB and releases it. The binding on `band2` must follow the
    // `gains` change signal to read 6.
    call("dragBand");
    EXPECT_TRUE(shown("eqOn").toBool()) << "a drag switches the equalizer on";
    EXPECT_DOUBLE_EQ(shown("band2").toDouble(), 6.0);
    EXPECT_FLOAT_EQ(engine.gains[2], 6.0f);

    // `saveAs` requests a save, types into the dialog and confirms it, all from QML. The true
    // result is confirm's return value.
    EXPECT_TRUE(call("saveAs", QStringLiteral("Mine")).toBool());
    EXPECT_EQ(shown("custom").toInt(), 1);
    EXPECT_EQ(shown("selected").toString(), QStringLiteral("Mine"));
    EXPECT_EQ(shown("dialogTitle").toString(), QString()) << "the dialog closed";

    // The delete is requested from C++; the page only watches `alertOpen` open and then close
    // again on cancel.
    QMetaObject::invokeMethod(&effects.equalizer(), "requestDelete", Q_ARG(int, 0));
    EXPECT_TRUE(shown("alertOpen").toBool());
    effects.cancelDeleteAlert();
    EXPECT_FALSE(shown("alertOpen").toBool());

    // `dragBass` switches the booster on first, because a level write while it is off is ignored.
    call("dragBass");
    EXPECT_DOUBLE_EQ(shown("bassLevel").toDouble(), 12.0);
    EXPECT_FLOAT_EQ(engine.bass, 12.0f);
    // The buttons' indicators refresh on the next turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("bassOn").toBool(); }, 10000));
}

} // namespace
} // namespace tonewell
