#pragma once

// The Winsock codes and texts live in platform/, shared with the ping component.
#include "platform/WinsockErrors.h"
