/*
 * Binds the moda row type to the shared ResourceUsecase, which provides every operation; callers
 * get the use case through the factory as an interface pointer.
 */
#pragma once
// Transport modes: a flat catalogue that tariffs refer to.
#include <memory>

#include "internal/domain/moda.h"
#include "internal/usecases/resource.h"

namespace usecases {

struct ModaRules {
  using Row = domain::Moda;
  // Orders the unpaged list only; GetList does not use it.
  static std::string_view AllOrder() { return "name ASC"; }
  static const ListingConfig& Listing();
};

class ModaUsecaseInterface : public ResourceUsecaseInterface<domain::Moda> {};

class ModaUsecase : public ResourceUsecase<ModaRules, ModaUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

std::unique_ptr<ModaUsecaseInterface> NewModaUsecase(helpers::HelperPtr helper, domain::User auth_user);

}  // namespace usecases
