// What the shell shows before the program has answered: the start defaults of the settings record.
import type { AppSettings, SharedData } from "./types";

export const appearanceStorageKey = "quillstone.appearance";
export const layoutStorageKey = "quillstone.layoutTheme";

function stored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storedAppearance(): "light" | "dark" {
  return stored(appearanceStorageKey) === "dark" ? "dark" : "light";
}

export function storedLayout(): "office" | "classic" {
  return stored(layoutStorageKey) === "classic" ? "classic" : "office";
}

const footerEn = "Reply STOP to stop receiving these emails.";
const footerMs = "Balas STOP untuk berhenti menerima e-mel ini.";
const footerZh = "回复 STOP 以停止接收这些电子邮件。";

export function startSettings(): AppSettings {
  return {
    language: "en",
    appearance: storedAppearance(),
    layoutTheme: storedLayout(),
    defaultSmtpLimit: 500,
    verifyBeforeImport: true,
    verifyBeforeSend: true,
    delayMinSeconds: 30,
    delayMaxSeconds: 90,
    maxRetryAttempts: 3,
    aiProvider: "openai",
    aiModel: "gpt-5.6-terra",
    aiApiKeyConfigured: false,
    backgroundMode: true,
    startAtLogin: false,
    notificationsEnabled: true,
    inboxNotificationsEnabled: true,
    unsubscribeMonitoringEnabled: false,
    unsubscribeFooterEn: footerEn,
    unsubscribeFooterMs: footerMs,
    unsubscribeFooterZhCn: footerZh,
    unsubscribeFooters: { en: footerEn, ms: footerMs, "zh-CN": footerZh },
    autoReplyProcessExistingOnStartup: false,
    offHoursAutoReplyEnabled: false,
    offHoursBusinessDays: [1, 2, 3, 4, 5],
    offHoursBusinessStart: "09:00",
    offHoursBusinessEnd: "17:00",
    offHoursDefaultLanguage: "en",
    offHoursReplies: {
      en: {
        subject: "We received your message",
        body: "Thank you for your message. We are currently outside our business hours and will reply when we are available.",
      },
      ms: {
        subject: "Kami telah menerima mesej anda",
        body: "Terima kasih atas mesej anda. Kami kini di luar waktu operasi dan akan membalas apabila kami kembali tersedia.",
      },
      zh: { subject: "我们已收到您的消息", body: "感谢您的消息。我们目前不在办公时间内，将在恢复办公后尽快回复。" },
    },
    googleAnalyticsEnabled: false,
    googleAnalyticsPropertyId: "",
    googleAnalyticsCredentialsConfigured: false,
  };
}

export function emptySharedData(): SharedData {
  return {
    runtimeStatus: null,
    dashboardSummary: null,
    settings: startSettings(),
    smtpAccounts: [],
    emailLists: [],
    campaigns: [],
    suppressions: [],
    senderDomains: [],
    signatures: [],
    htmlTemplates: [],
    spintaxPresets: [],
    customFields: [],
  };
}
