#pragma once
// Name-server fallback for the companion programs: Install() once at start,
// then resolver() for every look-up.

#include "veskmail/dnsfix/resolver.h"
#include "veskmail/dnsfix/stub_resolver.h"
