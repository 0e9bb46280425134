#include "shared/backup/cDBInformation.h"
