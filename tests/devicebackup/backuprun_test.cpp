#include "devicebackup/backuprun.h"

#include <gtest/gtest.h>
