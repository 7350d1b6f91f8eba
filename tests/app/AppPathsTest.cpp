/*
 * Unit tests for two app pieces: how AppPaths derives its folders from an environment, and how
 * NotificationCenter delivers posts by name to observers and drops the ones that are gone.
 */
#include "app/AppPaths.h"

#include "app/NotificationCenter.h"

#include <QObject>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// Without TONEWELL_HOME, config follows XDG_CONFIG_HOME. The relative XDG_DATA_HOME is ignored, so
// data falls back to HOME/.local/share, and cache lives under HOME/.cache.
TEST(AppPaths, TonewellHomeHoldsEverythingOtherwiseXdgFolders) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/cfg"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("relative/ignored"));
    AppPaths xdg = AppPaths::fromEnvironment(env);
    EXPECT_EQ(xdg.defaultsFile(), QStringLiteral("/cfg/tonewell/defaults.plist"));
    EXPECT_EQ(xdg.documentsDir, QStringLiteral("/home/u/.local/share/tonewell/Documents"));
    EXPECT_EQ(xdg.cacheDir, QStringLiteral("/home/u/.cache/tonewell"));

    // Setting TONEWELL_HOME=/t on the same environment moves config, data (with Documents inside
    // it) and cache under /t, even though the XDG variables are still set.
    env.insert(QStringLiteral("TONEWELL_HOME"), QStringLiteral("/t"));
    AppPaths home = AppPaths::fromEnvironment(env);
    EXPECT_EQ(home.defaultsFile(), QStringLiteral("/t/config/defaults.plist"));
    EXPECT_EQ(home.dataDir, QStringLiteral("/t/data"));
    EXPECT_EQ(home.documentsDir, QStringLiteral("/t/data/Documents"));
    EXPECT_EQ(home.cacheDir, QStringLiteral("/t/cache"));
}

// Three observers: one tied to a QObject's lifetime, one removed through its returned token, and
// one listening to another name.
TEST(NotificationCenter, DeliversByNameInOrderAndForgetsDeadObservers) {
    NotificationCenter center;
    QStringList seen;
    auto owner = std::make_unique<QObject>();
    center.addObserver(QStringLiteral("REMOTE_PLAY"), owner.get(),
                       [&](const QVariantMap&) { seen << QStringLiteral("a"); });
    const int token =
        center.addObserver(QStringLiteral("REMOTE_PLAY"), nullptr, [&](const QVariantMap& info) {
            seen << info.value(QStringLiteral("k")).toString();
        });
    center.addObserver(QStringLiteral("REMOTE_PAUSE"), nullptr,
                       [&](const QVariantMap&) { seen << QStringLiteral("pause"); });

    center.post(QStringLiteral("REMOTE_PLAY"), {{QStringLiteral("k"), QStringLiteral("b")}});
    // Only REMOTE_PLAY observers run, in the order they were added, and the info map reaches the
    // handler ("k" gives "b").
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // After the owner is destroyed and the token is removed, REMOTE_PLAY reaches nobody, while
    // REMOTE_PAUSE is still delivered.
    owner.reset();
    center.removeObserver(token);
    seen.clear();
    center.post(QStringLiteral("REMOTE_PLAY"));
    center.post(QStringLiteral("REMOTE_PAUSE"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("pause")});
}

} // namespace
} // namespace tonewell
