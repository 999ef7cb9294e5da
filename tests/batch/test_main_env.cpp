/*
 * Registers a QtTestApp as a GoogleTest global environment during static initialisation.
 */
#include "channels/qt_test_app.h"

namespace {
[[maybe_unused]] ::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp);
}  // namespace
