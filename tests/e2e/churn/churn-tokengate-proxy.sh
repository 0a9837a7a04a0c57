#!/usr/bin/env bash
# The churn test with tokengate (offscreen) and the gate traffic through tinyproxy; 30 s
# unless CHURN_SECONDS says otherwise.
export CHURN_GATEWAY=tokengate CHURN_PROXY=1 CHURN_SECONDS=${CHURN_SECONDS:-30}
exec "$(dirname "$0")/churn.sh"
