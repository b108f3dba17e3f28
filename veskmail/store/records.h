#pragma once
// The records the mail store keeps: accounts, and per mailbox an index of
// its newest messages. Members are written in the order declared here.

#include <cstdint>
#include <string>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"
#include "veskmail/base/time.h"
#include "veskmail/config/settings.h"

namespace vesk::store {

struct Account {
    std::string id;  // 10 lower-case hex characters; also the account's folder name
    std::string name;
    std::string email;
    bool demo = false;
    config::Settings settings;  // its members sit at the record's top level
};

struct Item {
    std::uint32_t uid = 0;
    std::string from;
    std::string addr;
    std::string subject;
    base::Time date;
    bool seen = false;
    bool files = false;
    std::string snippet;
    bool partial = false;
    std::vector<std::string> labels;
    std::string thread;
};

struct Index {
    std::string box;
    std::uint32_t validity = 0;
    base::Time updated;
    int keep = 0;
    int total = 0;
    std::vector<Item> items;
};

void to_json(base::Json &j, const Account &account);
void to_json(base::Json &j, const Item &item);
void to_json(base::Json &j, const Index &index);

// Decoding fails on a record that is no object or has a member of the wrong
// type; missing or null members keep their defaults, unknown ones are ignored.
base::Result<Account> decodeAccount(const base::Json &j);
base::Result<Item> decodeItem(const base::Json &j);
base::Result<Index> decodeIndex(const base::Json &j);

}  // namespace vesk::store
