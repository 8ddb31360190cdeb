import { describe, expect, it } from "vitest";
import { buildPattern, dictionaries, lookupKey, PageTranslator, translateText } from "./i18n";

describe("translateText", () => {
  it.each([
    ["keeps surrounding white space", "  Language  ", "ms-MY", "  Bahasa  "],
    ["placeholder value kept untranslated", "Operation failed: Language", "zh-CN", "操作失败：Language"],
    [
      "placeholder order follows the language",
      "3 new emails received for Sales. Open Inbox to read them.",
      "zh-CN",
      "Sales 收到 3 封新邮件。打开收件箱阅读。",
    ],
    ["unknown text unchanged", "Ada Lovelace", "zh-CN", "Ada Lovelace"],
    ["code word shown as a word in English", "ready", "en", "Ready"],
    ["blank text unchanged", "   ", "zh-CN", "   "],
    ["unknown language is English", "sent_with_warning", "fr", "Sent with warning"],
    ["a capture never spans lines", "Operation failed: a\nb", "zh-CN", "Operation failed: a\nb"],
  ])("%s", (_name, text, language, expected) => {
    expect(translateText(text, language)).toBe(expected);
  });

  it("builds anchored, shortest-capture patterns with literal parts escaped", () => {
    const pattern = buildPattern("Cost (${{amount}}) for {{who}}.")!;
    expect(pattern.names).toEqual(["amount", "who"]);
    expect(pattern.matcher.exec("Cost ($5) for a) for b.")?.slice(1)).toEqual(["5", "a) for b"]);
    expect(pattern.matcher.test("xCost ($5) for b.")).toBe(false);
    expect(buildPattern("No placeholder")).toBeNull();
  });

  it("looks keys up in the language, then English, then gives nothing", () => {
    expect(lookupKey("Language", "ms-MY")).toBe("Bahasa");
    expect(lookupKey("no such key", "zh-CN")).toBe("");
  });
});

describe("PageTranslator", () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("re-translates from English on a language change, skips protected zones and does not loop", async () => {
    const root = document.createElement("div");
    root.innerHTML =
      '<p>Language</p><input placeholder="Language" value="Language"><div data-i18n-skip><span>Language</span></div>' +
      '<div class="editor-canvas">Dashboard</div>';
    document.body.appendChild(root);
    const translator = new PageTranslator(root);

    translator.start("ms-MY");
    expect(root.querySelector("p")!.textContent).toBe("Bahasa");
    expect(root.querySelector("input")!.getAttribute("placeholder")).toBe("Bahasa");

    translator.start("zh-CN");
    expect(root.querySelector("p")!.textContent).toBe("语言");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(root.querySelector("input")!.value).toBe("Language");
    expect(root.querySelector("[data-i18n-skip] span")!.textContent).toBe("Language");
    expect(root.querySelector(".editor-canvas")!.textContent).toBe("Dashboard");

    // Added and changed content is translated as it appears; the translator's own writes cause no further work.
    let writes = 0;
    const counter = new MutationObserver((records) => (writes += records.length));
    counter.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
    const added = document.createElement("span");
    added.textContent = "Dashboard";
    root.appendChild(added);
    await settle();
    await settle();
    expect(added.textContent).toBe("仪表板");
    expect(writes).toBe(2);
    counter.disconnect();
    translator.stop();
    root.remove();
  });
});

describe("locale dictionaries", () => {
  const placeholders = (text: string) => [...text.matchAll(/\{\{([A-Za-z0-9_]+)\}\}/g)].map((m) => m[1]).sort();

  it("have the same keys in the same order, matching placeholders and no empty or padded entries", () => {
    const englishKeys = Object.keys(dictionaries.en);
    for (const language of ["ms-MY", "zh-CN"] as const) {
      const dictionary = dictionaries[language];
      expect(Object.keys(dictionary)).toEqual(englishKeys);
      for (const key of englishKeys) {
        expect(dictionary[key], `${language}: ${key}`).not.toBe("");
        expect(placeholders(dictionary[key]), `${language}: ${key}`).toEqual(placeholders(key));
      }
    }
    for (const key of englishKeys) expect(key.trim()).toBe(key);
  });
});

describe("the program's error sentences", () => {
  // What a failed command shows: the page's prefix around the program's sentence, each translated.
  const shown = (sentence: string, language: string) =>
    translateText("Operation failed: {{detail}}", language).replace("{{detail}}", translateText(sentence, language));

  it.each([
    [
      "Unable to reach the Quillstone update service: Could not connect to server",
      "ms-MY",
      "Operasi gagal: Tidak dapat menghubungi perkhidmatan kemas kini Quillstone: Could not connect to server",
    ],
    [
      "Unable to read an SMTP account: column 4 holds text, not an integer",
      "zh-CN",
      "操作失败：无法读取某个 SMTP 账户：column 4 holds text, not an integer",
    ],
    ["Command frobnicate not found", "ms-MY", "Operasi gagal: Arahan frobnicate tidak ditemui"],
    [
      'invalid args `campaignId` for command `get_campaign_report`: invalid type: string "7", expected i64',
      "zh-CN",
      '操作失败：命令 `get_campaign_report` 的参数 `campaignId` 无效：invalid type: string "7", expected i64',
    ],
    ["Select light or dark appearance.", "ms-MY", "Operasi gagal: Pilih penampilan cerah atau gelap."],
    [
      "Enter a subject and message for the ms off-hours reply.",
      "zh-CN",
      "操作失败：请为 ms 非工作时间回复输入主题和内容。",
    ],
    [
      "Unable to complete save_settings: Unable to read settings: disk I/O error",
      "ms-MY",
      "Operasi gagal: Tidak dapat menyelesaikan save_settings: Unable to read settings: disk I/O error",
    ],
  ])("%s (%s)", (sentence, language, expected) => {
    expect(shown(sentence, language)).toBe(expected);
  });

  // A sentence with quoted values must be read by its own key: an earlier, looser key would take it over.
  it("reads every placeholder key by its own pattern, not by an earlier one", () => {
    const keys = Object.keys(dictionaries.en);
    const patterns = keys.map(buildPattern).filter((p) => p !== null);
    for (const pattern of patterns) {
      const sample = pattern.key.replace(/\{\{([A-Za-z0-9_]+)\}\}/g, (_, name: string) => `<${name} value>`);
      const first = patterns.find((p) => p.matcher.test(sample));
      expect(first?.key, sample).toBe(pattern.key);
    }
  });
});
