#!/usr/bin/env bash
# Brings a database made by an earlier db/schema.sql up to date: runs the
# schema's last part (from "-- Brought up to date"), which creates only what
# is missing, in one transaction. Tables whose rows it starts counting are
# counted as they stand and kept from writes (not reads) until it commits,
# and writes to the activity log wait while its indexes are built.
#   scripts/upgrade-db.sh [psql connection arguments...]
#   e.g. PGPASSWORD=... scripts/upgrade-db.sh -h 127.0.0.1 -p 5432 -U postgres -d freight
source "$(dirname "$0")/lib.sh"

schema_upgrade | psql -X -q -1 -v ON_ERROR_STOP=1 "$@" -f -
