/*
 * Hands the whole command line, program name included, to newsleaf::run and exits with the status
 * it returns.
 */
#include <string>
#include <vector>

#include "newsleaf/cmd/newsleaf/startup.h"

int main(int argc, char **argv)
{
    return newsleaf::run(std::vector<std::string>(argv, argv + argc));
}
