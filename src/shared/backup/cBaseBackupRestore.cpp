#include "shared/backup/cBaseBackupRestore.h"
