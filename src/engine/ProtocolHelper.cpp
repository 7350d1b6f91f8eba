#include "engine/ProtocolHelper.h"

namespace tonewell {

ProtocolHelper& ProtocolHelper::shared() {
    static ProtocolHelper helper;
    return helper;
}

} // namespace tonewell
