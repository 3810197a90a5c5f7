// Checks of the products the report harnesses look at. They are built
// without coverage instrumentation: the fuzzer steers by the converter's
// branches, not by these.
#ifndef QUORVEX_FUZZ_CHECKS_H
#define QUORVEX_FUZZ_CHECKS_H

#include <string>
#include <vector>

namespace quorvex_fuzz {

// What is wrong with a BUFR edition 4 message: it must hold "BUFR", its
// total length and the edition, sections 1 to 4 (2 when section 1 announces
// it) whose lengths add up, and "7777" at the end. Empty when nothing is.
std::string BufrFault(const std::vector<unsigned char>& m);

// What keeps `text` from being a well-formed XML document: UTF-8 with only
// the characters XML allows, one root element, tags that close in order,
// quoted attributes without '<' and not repeated, and only the predefined
// entities or character references after '&'. Empty when it is one.
std::string XmlFault(const std::string& text);

}  // namespace quorvex_fuzz

#endif
