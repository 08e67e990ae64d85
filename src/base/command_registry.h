#pragma once

// The commands of a program whose command groups each live in their own file: a group
// registers its registrar at start-up, and the program's main hands its app to every
// registrar before it parses the command line.

#include <vector>

namespace trevlo::base {

// The registrars of one kind (one program's `Registrar` type), in the order they registered.
template <typename Registrar>
std::vector<Registrar>& Registrars() {
  static std::vector<Registrar> registrars;
  return registrars;
}

// Registers a registrar while static objects are made:
//   static const Registration<Registrar> registration(AddSomeCommands);
template <typename Registrar>
struct Registration {
  explicit Registration(Registrar registrar) { Registrars<Registrar>().push_back(registrar); }
};

}  // namespace trevlo::base
