#include "shared/backup/cDBRestore.h"
