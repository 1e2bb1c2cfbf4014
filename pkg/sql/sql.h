#pragma once
// The PostgreSQL access layer: pools, transactions and the query shapes.
#include "pkg/sql/pool.h"
#include "pkg/sql/query.h"
#include "pkg/sql/tracer.h"
#include "pkg/sql/tx.h"
#include "pkg/sql/value.h"
