// Register operations of the Sy/Max and Gateway kinds. Their message layers are not built yet,
// and no open creates these kinds, so every operation fails without a text for now.
#include "fieldbus/link_ops.h"

namespace fieldbus {

const LinkOps kSymaxOps = {};
const LinkOps kGatewayOps = {};

}  // namespace fieldbus
