// Writes the contract file (the command contract and every record as JSON) to the path given, else to standard
// output. scripts/generate-contract turns it into the front end's contract types.
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "commands/contract_document.h"
#include "records/record_catalog.h"

int main(int argc, char** argv) {
    try {
        const auto text = quill::commands::contract_document(quill::records::record_catalog());
        if (argc < 2) {
            std::cout << text;
            return 0;
        }
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) throw std::runtime_error(std::string("Unable to write ") + argv[1] + ".");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "write-contract: " << e.what() << "\n";
        return 1;
    }
}
