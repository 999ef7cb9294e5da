#include "protocol/qd_data.h"
