// A second process for the lock tests: one table object in its own session, driven line by line
// over standard input (commands in PeerCommands.h); "quit" ends it.
#include "PeerCommands.h"

#include <iostream>

int main()
{
    db::TDBISAMSession session(QStringLiteral("helper"));
    db::TDBISAMTable table;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        std::cout << dbtest::runPeerCommand(session, table, line) << std::endl;
    }
    return 0;
}
