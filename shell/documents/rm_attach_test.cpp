#include "shell/documents/testing/rm_store_fixture.h"
