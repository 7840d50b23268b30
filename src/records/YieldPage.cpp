#include "records/SocketYield.h"
