#include "platform/pg_cluster.h"
