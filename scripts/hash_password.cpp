// Reads one password line from standard input and prints the hash string that
// users.password holds, so operators and the demo set-up never store a password
// in the clear.
#include "utils/password_hash.h"

#include <iostream>
#include <string>

int main()
{
    std::string line;
    if (!std::getline(std::cin, line)) {
        std::cerr << "usage: brindell_hash_password < password\n";
        return 2;
    }
    std::cout << PasswordHash::make(QString::fromStdString(line)).toStdString() << '\n';
    return 0;
}
