#include <QCoreApplication>
#include <gtest/gtest.h>

// GoogleTest main with a Qt application, for tests that need the event loop, timers and
// queued calls.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
