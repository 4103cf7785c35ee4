"""What the session tests share: waiting on a condition, and the devservice's
pages and API seen as the browser and the application see them."""
import time
import urllib.error
import urllib.parse
import urllib.request


def wait_for(condition, seconds, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def fetch(url, token=None):
    request = urllib.request.Request(url)
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=5) as answer:
            return answer.read().decode()
    except OSError:
        return None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def signin_token(request):
    opener = urllib.request.build_opener(NoRedirect)
    try:
        opener.open(request, timeout=5)
    except urllib.error.HTTPError as redirect:
        location = redirect.headers.get("Location", "")
        return urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)["token"][0]
    raise RuntimeError("the sign-in page issued no token")
