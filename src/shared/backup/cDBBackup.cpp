#include "shared/backup/cDBBackup.h"
