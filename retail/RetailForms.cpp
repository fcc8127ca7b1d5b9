#include "retail/RetailForms.h"

#include "foundation/FormRegistry.h"

void registerRetailForms() {}
