-- Requests of bench/instances: every signed-in user in turn, one cookie a
-- line in the file given, either the dashboard's document or a create.
--   wrk ... -s instances.lua URL -- dashboard|create COOKIE_FILE DATE
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
dofile(here .. "wrk_report.lua")

local cookies = {}
local mode = "dashboard"
local body = ""
local n = 0

local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("first", threads * 7919)
end

function init(args)
  mode = args[1]
  for line in io.lines(args[2]) do
    cookies[#cookies + 1] = line
  end
  body = "description=Bench&amount=12%2C50&type=expense&date=" .. args[3]
  -- Each thread starts at another user.
  n = first % #cookies
end

function request()
  n = n % #cookies + 1
  if mode == "create" then
    return wrk.format("POST", "/transactions", {
      ["Cookie"] = cookies[n],
      ["Content-Type"] = "application/x-www-form-urlencoded",
    }, body)
  end
  return wrk.format("GET", "/api/dashboard-data", { ["Cookie"] = cookies[n] })
end
