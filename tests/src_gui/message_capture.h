#pragma once

// The capture is shared by every test folder.
#include "../common/message_capture.h"
